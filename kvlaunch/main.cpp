/*
 * Runs the launcher's static application object and exits with Run's result.
 */
#include "kvlaunch/launchapp.h"

namespace {
CLaunchApp theApp;
}

int main() { return theApp.Run(); }
