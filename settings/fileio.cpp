// Settings file and log: minimal stand-in. No setup file is read or written
// and nothing is logged; every subsystem starts with its defaults.
#include "settings/fileio.h"

namespace koltra {

char setupfile[11] = "KOLTRA.SET";
char logfile[11] = "KOLTRA.LOG";

void FileInit() {}
void SaveSetup() {}
int GetTTSetup() { return 0; }
int GetVidSetup() { return 0; }
int GetKeySetup() { return 0; }
int GetVTSetup() { return 0; }
void OpenLogFile() {}
void WriteLog(char) {}
void FlushLogBuff() {}
void CloseLogFile() {}

}  // namespace koltra
