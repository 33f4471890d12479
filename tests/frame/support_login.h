#pragma once
// Test support for the start-up, login and operator dialogs: the guarded
// application, a temporary program folder with the supplied tables, and a
// driver that works on modal dialogs from inside their own event loops.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "classlib/ui/dialogs.h"

class QLineEdit;
class QAbstractButton;
class QComboBox;

namespace logintest {

// The guarded application object (once per test program). Closing the last
// window never quits it, so later tests still get their event loops.
void EnsureApp();

struct OperatorRow {
    QString name;
    QString password;   // as stored
    int rights = 0;
};

// A temporary program folder named by CORVANE_HOME, with the admin settings
// of the first start, restored when it goes.
class Home {
public:
    // prepare: create the supplied tables as the first start does (the first
    // manager "admin" with password "Admin-pw1").
    explicit Home(bool prepare = true);
    ~Home();
    QString folder() const { return dir_.path() + QLatin1Char('/'); }
    QString file(const QString& name) const { return folder() + name; }

    // Rows of password.db as the file holds them (pending changes flushed).
    std::vector<OperatorRow> operators() const;
    // Append a row with a hashed password, or with the old run-length form.
    void addOperator(const QString& name, const QString& password, int rights) const;
    void addOldCodedOperator(const QString& name, const QString& password, int rights) const;
    void addStoredOperator(const QString& name, const QString& stored, int rights) const;
    void clearOperators() const;

private:
    QTemporaryDir dir_;
    QByteArray old_[3];
    bool had_[3] = {};
};

// The scripted message-box answerer for the time of a test; every question
// not scripted fails the test.
class Script {
public:
    Script();
    ~Script();
    cl::ScriptedDialogs& operator*() { return *script_; }
    cl::ScriptedDialogs* operator->() { return script_.get(); }
    // Texts of the message boxes shown so far.
    QStringList texts() const;

private:
    std::shared_ptr<cl::ScriptedDialogs> script_;
    std::unique_ptr<cl::DialogPortScope> scope_;
};

// Steps run on modal dialogs in order, each as soon as a visible modal
// dialog of its type is up. A step that never finds its dialog, or a modal
// dialog left open with no step to run, fails the test and is closed, so no
// test hangs.
class ModalDriver {
public:
    explicit ModalDriver(int patienceMs = 5000);
    ~ModalDriver();

    template <class T>
    void then(std::function<void(T&)> step) {
        steps_.push_back({[](QWidget* w) { return qobject_cast<T*>(w) != nullptr; },
                          [step](QWidget* w) { step(*qobject_cast<T*>(w)); }});
        start();
    }
    // Only guard: a modal dialog still open after the patience is closed.
    void watch() { start(); }
    bool done() const { return steps_.empty(); }

private:
    struct Step {
        std::function<bool(QWidget*)> matches;
        std::function<void(QWidget*)> run;
    };
    void start();
    void poll();
    std::deque<Step> steps_;
    QTimer timer_;
    QElapsedTimer waiting_;
    int patienceMs_;
};

// Close a modal dialog whatever its close rules say (watchdog).
void ForceClose(QWidget* dialog);

// Real input: clear the field and type the text; click a button.
void Type(QLineEdit* edit, const QString& text);
void Type(QComboBox* combo, const QString& text);
void Click(QAbstractButton* button);
void PressEnter(QWidget* w);

// Fill in the login dialog and press "确定".
void SubmitLogin(QWidget& login, const QString& name, const QString& password);

}  // namespace logintest
