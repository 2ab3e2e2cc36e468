// Starting, watching and ending other programs: the command shell, the image
// tools and the OCR engine. Task ids are process ids.
#pragma once

#include <cstdint>
#include <string>

// Runs `command` through /bin/sh -c (stdin from /dev/null) and waits until it
// has ended, without polling: the wait wakes when the child ends or a stop
// signal comes (and every 100 ms while a window is on screen, to pump its
// messages). Gives up on a child that runs longer than settings.child_wait_seconds
// seconds: it is ended with its descendants and the fact reported through
// ReportError. When the stop flag (server_state.stop_requested) is set, by a signal or the window,
// the child is ended with its descendants at once; nothing is started once it is set (0 is
// returned). Returns the task id (0 when the start failed). `window_style` is carried (0 = hidden).
double RunAndWait(const std::string& command, int16_t& window_style);

// Starts `command` without waiting (the OCR engine), in a process group of its
// own; returns the task id, 0 when it could not be started. With
// `hold_stop_signals` the child starts with the stop signals blocked (for a
// program that unblocks them once its handler is set).
double StartProcess(const std::string& command, bool hold_stop_signals = false);

// True when the engine process `task_id` (every caller passes server_state.engine_task)
// runs and has been seen running for less than settings.engine_max_age seconds; ends it
// when it has lived longer. Updates server_state.engine_task and server_state.engine_seen_since.
bool CheckEngineProcess(double& task_id);

// Ends the process and all its descendants, then pauses 5 seconds.
bool KillProcessTree(double& task_id);
