// An open handle of the layer that is closed when its holder goes: the area
// headers name one holder per close call (cScopedHandle for CloseHandle in
// platform/win32file.h, cScopedFindHandle for FindClose in
// platform/win32fs.h, cScopedRegKey for RegCloseKey in
// platform/win32registry.h). A holder is moved, never copied.
#pragma once

#include "platform/win32base.h"

#include <utility>

// CloseCall is the area's close call, Success what it answers on success.
template <auto CloseCall, auto Success>
class tScopedHandle {
public:
    tScopedHandle() noexcept = default;
    // Takes over the handle (null and INVALID_HANDLE_VALUE: none).
    explicit tScopedHandle(HANDLE handle) noexcept : mHandle(handle) {}
    tScopedHandle(const tScopedHandle&) = delete;
    tScopedHandle& operator=(const tScopedHandle&) = delete;
    tScopedHandle(tScopedHandle&& other) noexcept : mHandle(other.Detach()) {}
    tScopedHandle& operator=(tScopedHandle&& other) noexcept
    {
        if (this != &other)
            Reset(other.Detach());
        return *this;
    }
    // Closes the handle; a failure of the close call is not reported (call
    // Close where it matters). The last error is kept as it was.
    ~tScopedHandle()
    {
        if (IsOpen()) {
            const DWORD code = GetLastError();
            Close();
            SetLastError(code);
        }
    }

    HANDLE Get() const noexcept { return mHandle; }
    bool IsOpen() const noexcept { return mHandle != nullptr && mHandle != INVALID_HANDLE_VALUE; }
    explicit operator bool() const noexcept { return IsOpen(); }

    // Where a call that opens puts the new handle: the one held is closed
    // first.
    HANDLE* Receive() noexcept
    {
        Reset();
        return &mHandle;
    }
    // Hands the handle to the caller, who closes it.
    [[nodiscard]] HANDLE Detach() noexcept { return std::exchange(mHandle, nullptr); }
    // Closes the handle held (if any) and takes the new one.
    void Reset(HANDLE handle = nullptr) noexcept
    {
        if (IsOpen())
            Close();
        mHandle = handle;
    }
    // Closes the handle now and answers the close call's result; the holder
    // is empty afterwards, also when the call fails (the layer frees a
    // handle whose close fails). With nothing held: the call's success value.
    auto Close()
    {
        using tResult = decltype(CloseCall(HANDLE()));
        if (!IsOpen()) {
            mHandle = nullptr;
            return static_cast<tResult>(Success);
        }
        return CloseCall(std::exchange(mHandle, nullptr));
    }

private:
    HANDLE mHandle = nullptr;
};
