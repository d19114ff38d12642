#pragma once

// Makes the drive and directory named by text current: 1 on success, 0 on
// failure. One trailing backslash of the directory is removed in place.
// Nothing is undone on failure.
short ChangeDriveAndDirectory(char* text);
