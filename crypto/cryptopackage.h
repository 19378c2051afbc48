// The crypto library's package: created on first use, after the core
// package, it registers the key-file error texts. The library has no string
// table of its own.
#pragma once

#include "core/stringtable.h"

class cCryptoPackage : public tPackage<cCryptoPackage> {
    friend class tPackage<cCryptoPackage>;

public:
    static void RegisterErrors();
    void LoadStrings() {}

private:
    cCryptoPackage();
};
