#pragma once
// Shared by the test stand-ins for the main window: one application object
// per test program, and the editing state every document host keeps.
#include <QApplication>
#include <string>

#include "diagram/document/document_host.h"

// The first call names the program; later calls return the same object.
inline QApplication& SharedTestApplication(const char* programName) {
    static int argc = 1;
    static std::string name = programName;
    static char* argv[] = {name.data(), nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The editing state a main window keeps for its documents, held in plain
// fields the tests set and read directly.
class EditingStateHost : public diagram::DocumentHost {
public:
    int CurrentKind() const override { return currentKind; }
    void SetCurrentKind(int k) override { currentKind = k; }
    int ZoomLevel() const override { return zoomLevel; }
    void SetZoomLevel(int z) override { zoomLevel = z; }
    bool CanEdit() const override { return canEdit; }
    int UndoStep() const override { return undoStep; }
    void SetUndoStep(int s) override { undoStep = s; }

    int currentKind = 0, zoomLevel = 1, undoStep = 0;
    bool canEdit = true;
};
