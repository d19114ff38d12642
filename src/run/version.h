// The helper's version: the banner shows it as 2.00.009, and the DOS release
// archives are named and dated from these lines (cmake/Package.cmake reads
// them), so a new release changes only this file. The Linux tools have a
// version of their own, tools/VERSION.
#pragma once

constexpr int kVersionMajor = 2;
constexpr int kVersionMinor = 0;
constexpr int kVersionBuild = 9;
// The day this version was made, for the archives' and the Debian package's
// dates: the same source gives the same bytes whenever it is built.
constexpr char kVersionDate[] = "2026-12-12";
