// A real tree of every kind of object the genre knows, in a temporary
// directory: a file, a hard link to it, a directory, a symbolic link, a FIFO
// and a socket (and device files, made only by root).
#pragma once

#include "tests/support/testsupport.h"

#include <string>

namespace kvtest {

class cFSTree {
public:
    // The contents of "file" (and so of "hard") and the target of "link".
    static constexpr const char* kFileText = "hello\n";
    static constexpr const char* kLinkTarget = "file";

    cFSTree();
    ~cFSTree();
    cFSTree(const cFSTree&) = delete;
    cFSTree& operator=(const cFSTree&) = delete;

    // Adds "chardev" (1, 3) and "blockdev" (7, 250); false, with a reason,
    // when the system does not allow it.
    bool AddDevices(std::string& reason);

    const std::string& Path() const { return mDir.Path(); }
    std::string Join(const std::string& name) const { return mDir.Join(name); }

private:
    cTempDir mDir;
    int mSocket = -1;
};

} // namespace kvtest
