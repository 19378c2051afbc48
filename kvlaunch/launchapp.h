// The launcher's application object.
#pragma once

class CLaunchApp {
public:
    // The help command does nothing.
    void WinHelp() {}
    // Shows the dialog unless the product is installed; answers FALSE, so
    // that the program ends when it returns.
    int InitInstance();
    // The program's exit code after InitInstance: 0, or 1 when the dialog
    // could not be shown (no display).
    int Run();

private:
    int mModalResult = 0;
};

// True when the product's registry key (string 102, below
// HKEY_LOCAL_MACHINE) can be opened for reading.
bool IsProductInstalled();
