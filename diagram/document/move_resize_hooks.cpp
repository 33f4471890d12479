// Resizing by the mouse: the steps the mouse handlers call. They do nothing
// yet; the resize code replaces this file.
#include "diagram/document/tform2.h"

void TForm2::HoverHandles(int, int) {}
void TForm2::ResizeByHandle(int, int) {}
void TForm2::CommitResize() { Resizing = false; }
