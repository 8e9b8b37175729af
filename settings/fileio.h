// Settings file KOLTRA.SET and the incoming-character log KOLTRA.LOG.
#pragma once

namespace koltra {

extern char setupfile[11];  // "KOLTRA.SET"
extern char logfile[11];    // "KOLTRA.LOG"

void FileInit();
void SaveSetup();
int GetTTSetup();
int GetVidSetup();
int GetKeySetup();
int GetVTSetup();
int GetLogSetup();

void OpenLogFile();
void WriteLog(char c);
void FlushLogBuff();
void CloseLogFile();

}  // namespace koltra
