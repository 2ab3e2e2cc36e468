// The exchange of images and texts between the OCR work folder settings.ocr_folder,
// where the stages leave images and find their texts, and the engine's hot
// folder server_state.hot_folder, where the engine writes "<base>.txt" beside each
// image. The order of file operations is the only synchronisation with the
// engine: an image whose text exists is never moved, an image already in the
// hot folder is never overwritten, and a text is taken only when it is free.
#pragma once

#include <cstdint>

// Images (jpg and pdf) in the work folder that still exist and have no text
// beside them; 0 after a failure.
int16_t CountImagesAwaitingText();

// Images (jpg and pdf) in the hot folder; 0 after a failure.
int16_t CountImagesInHotFolder();

// Moves up to settings.engine_batch_size waiting images into the hot folder, choosing them
// in four priority passes ("QORSCAN" names, "_AREA.JPG" mosaics, "GIND" names,
// then, only when none of those moved, the other names). jpg images go first:
// pdf images are listed only when no jpg image is waiting. Returns the number
// of names listed; 0 after a failure.
int16_t FillHotFolder();
// The same with a batch of at most `limit` images (at least one).
int16_t HandOverUpTo(int16_t limit);

// Called when the engine that the server had started is found ended (its
// age limit FINE_END, or a crash), before another is started. When the engine
// has worked two whole ages (FINE_END seconds each, between ends) without
// answering any of the images that were waiting at the previous end, those
// still waiting cannot be read within its age limit (a PDF of hundreds of
// pages, on a machine too slow for the limit): each gets
// a Spanish text saying so in place of the engine's, and a trace line, and the
// cycle goes on instead of restarting the engine on them for ever.
void AnswerImagesPastAgeLimit();

// Forgets the last end seen by AnswerImagesPastAgeLimit (tests).
void ResetEngineEnds();

// Moves every finished image with its free text back into the work folder.
// Returns the number of names listed. On a failure the running engine is
// ended and server_state.stop_requested set, so that the server stops; the result is then 0.
int16_t CollectFinishedTexts();

// The server's pause while the engine reads: up to `ms`, ended as soon as
// the engine writes a text into the hot folder, so that the text is taken
// back and the hot folder refilled at once. Only a wake-up: a hot folder that
// gives no events (a network share) or none at all waits the whole time.
// With `also_wake` (a descriptor, -1: none) it also ends when that one
// becomes readable (something landed in the work-queue folder).
void WaitForEngine(int ms, int also_wake = -1);
