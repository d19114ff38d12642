// The helper's version: the banner shows it as 2.00.009, and the release
// archives and the package's metadata are named and dated from these lines
// (cmake/Package.cmake reads them), so a new release changes only this file.
#pragma once

constexpr int kVersionMajor = 2;
constexpr int kVersionMinor = 0;
constexpr int kVersionBuild = 9;
// The day this version was made, for the package's metadata: archives of
// the same source have the same bytes whenever they are built.
constexpr char kVersionDate[] = "2026-12-12";
