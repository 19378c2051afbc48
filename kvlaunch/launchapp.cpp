/*
 * Runs the launcher once: the dialog is shown only when the product's registry key cannot be
 * opened.
 */
#include "kvlaunch/launchapp.h"
#include "kvlaunch/launchdlg.h"
#include "kvlaunch/launchres.h"
#include "platform/win32registry.h"

bool IsProductInstalled()
{
    char key[256];
    if (LoadStringA(nullptr, IDS_REGKEY, key, sizeof key) == 0)
        return false;
    HKEY product = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &product) != ERROR_SUCCESS)
        return false; // missing, unreadable or denied: not installed
    RegCloseKey(product);
    return true;
}

int CLaunchApp::InitInstance()
{
    if (IsProductInstalled())
        return FALSE;
    Enable3dControlsStatic();
    CLaunchDlg dialog;
    mModalResult = DoModal(LaunchDialogTemplate(), dialog);
    return FALSE;
}

int CLaunchApp::Run()
{
    InitInstance();
    // An installed product leaves mModalResult at its initial 0, so skipping the dialog also exits
    // with 0; only a negative result gives 1.
    return mModalResult < 0 ? 1 : 0;
}
