// Moving and resizing by the mouse: the steps the mouse handlers call. They
// do nothing yet; the move and resize code replaces this file.
#include "diagram/document/tform2.h"

void TForm2::HoverHandles(int, int) {}
void TForm2::ResizeByHandle(int, int) {}
void TForm2::CommitResize() { Resizing = false; }
void TForm2::DragSelection(int, int) {}
void TForm2::CommitMove() { Moving = false; }
