#pragma once
// The system queries of the toolbox and their private text formatters, all
// on the calling thread's SystemFigures. None raises an error for an
// ordinary failure of the platform: folders come back empty, disks with
// their failure texts.

#include <cstdint>
#include <optional>
#include <string>

#include "runtime/currency.h"

namespace corwin::toolbox {

// APIs
bool RebootSystem();
std::string WinDir();    // ends with a separator
std::string Sys32Dir();  // ends with a separator
std::string SysDir();    // WinDir() + "SYSTEM/"
std::string TempDir();   // WinDir() + "TEMP/"

// Nilva
std::string WinVer();
std::string ProcVer();
std::string SysDirectory();  // no trailing separator
std::string WinDirectory();  // no trailing separator

// Private formatters.
std::string ByteSizeText(Currency bytes);
// The same for counts beyond the range of a Currency (2^50 bytes and more).
std::string ByteSizeText(double bytes);
// drive: 0 for the current disk.
std::string DiskTotalText(char drive = 0);
std::string DiskFreeText(char drive = 0);
std::string SystemIniValue(const std::string& section, const std::string& key);
double ColorCount();

// The figures of the last drive DiskTotalText or DiskFreeText read on this
// thread (all 0 after a failed read): total, free, and the third figure
// (total after DiskTotalText, used after DiskFreeText).
struct LastDriveFigures {
    Currency total;
    Currency free;
    Currency third;
};
LastDriveFigures lastDriveFigures();

}  // namespace corwin::toolbox
