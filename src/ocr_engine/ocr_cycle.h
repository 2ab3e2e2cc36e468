// The automatic OCR cycle: one pass of the unattended OCR service. It keeps
// the engine running, hands a batch of waiting images to the hot folder and
// polls, answering the engine's windows and collecting finished texts, until
// the hot folder is empty or the server is told to stop.
#pragma once

// One pass; called by the main loop in the modes "OCRX", "OCR" and "ALL".
bool FPBL_1100_REVISA_OCR_AUTO();

// Engine start: empties <TEMP>/FineReader10/ of its files, then starts the
// command line PBL_GS_OCRF without waiting; its task id goes to PBL_OCR_PID.
void StartOcrEngine();
