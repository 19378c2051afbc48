// The key-generation mode (--generate-keys, -m G): creates the site key
// file, the local key file, or both. For each it asks for a passphrase twice
// without echo (unless -Q or -P gave one), offers to overwrite an existing
// key file after backing it up, and generates the key pair on a worker
// thread while the main thread prints a dot every 666 ms. The key-file paths
// come from the command line only: the mode reads no configuration file.
#pragma once

#include "kvadmin/modecommon.h"

#include <atomic>
#include <cstdint>
#include <functional>

// The size of the keys the mode generates.
constexpr int kGeneratedKeyBits = 1024;

// What the main thread and the worker share. The worker writes the status
// and then sets the done flag (release); the main thread reads the status
// only after it has seen the flag set (acquire). Nothing else is shared
// while the worker runs.
struct cKeyGenParams {
    std::atomic<bool> done{false};
    int32_t status = 0;
    uint8_t* passphrase = nullptr; // the passphrase's bytes, overwritten by the worker
    int32_t passphraseLength = 0;
    const TCHAR* fileName = nullptr;
    int keyBits = kGeneratedKeyBits;
};

// Worker statuses.
enum : int32_t {
    KEYGEN_OK = 0,            // key generated and key file written
    KEYGEN_NO_FILE_NAME = 1,  // no key-file name (null or empty)
    KEYGEN_FAILED = 2,        // key generation failed
    KEYGEN_WRITE_FAILED = 3,  // writing the key file failed
};

// The status of one key: generate runs first, then write. An eKeyFile error
// of generate gives 2, one of write 3; any other failure of either gives 2.
// Nothing escapes.
int32_t KeyWorkerStatus(const std::function<void()>& generate, const std::function<void()>& write) noexcept;

// The worker: generates a key pair of the record's size on a fresh key file,
// sealed with the record's passphrase, writes the key file, then sets the
// status and the done flag.
void KeyGenWorker(cKeyGenParams* params) noexcept;

// Runs the worker for one key file (its own copy of the passphrase, whose
// units go in big-endian order) and prints a dot every 666 ms until it is
// done, unless the notifier is silent. True when the key file was written;
// otherwise the failure is printed on the error stream.
bool GenerateKeyFile(const TCHAR* fileName, cUcs2String passphrase, int keyBits = kGeneratedKeyBits);

// Whether two paths name one file: the same object (device and file index,
// through links), or the same name in the same directory where the file
// does not exist yet.
bool NameSameFile(const TSTRING& first, const TSTRING& second);

class cKVAModeGenerateKeys : public cKVAModeCommon {
public:
    void InitCmdLineParser(cCmdLineParser& parser) override;
    // Takes -S, -L, -Q and -P; always true.
    bool Init(const cConfigFile* config, const cCmdLineParser& parser) override;
    // 0 when every key file asked for was written, 1 otherwise. A key file
    // that may not be written, or whose backup fails, ends the run before
    // any key is generated; a site key that fails stops the run before the
    // local key.
    int Execute(cErrorBucket* errorBucket) override;
    int GetModeID() const override { return MODE_KVA_GENERATE_KEYS; }
    TSTRING GetModeUsage() const override;
    bool GetModeFlag() const override { return false; }

private:
    // Asks for the passphrase and its confirmation up to three times; false
    // after the third mismatch.
    bool AskNewPassphrase(bool site, cUcs2String& passphrase);
    bool GenerateOne(bool site);

    cPassphrase mSitePassphrase;
    cPassphrase mLocalPassphrase;
    bool mAdviceShown = false;
};
