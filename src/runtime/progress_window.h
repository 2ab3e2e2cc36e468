// The progress window as the stages see it. The window itself belongs to the
// server program (shell/progress_form), which puts its procedure in at start-up;
// until then, as without a display, showing it does nothing.
#pragma once

// Shows the progress window (created when first shown); does not wait.
void ShowProgressWindow();

// The procedure that ShowProgressWindow calls; nullptr = none.
void SetProgressWindowShow(void (*show)());
