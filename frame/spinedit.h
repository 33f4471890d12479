#pragma once
// The dialogs' numeric up-down field. Its arrows keep to MinValue..MaxValue;
// typing may give any number, and the field reports its value only when the
// typing ends (Enter, or leaving the field) or an arrow steps, so that the
// dialog can refuse a typed value out of range with a message of its own
// instead of having it quietly corrected.
#include <QSpinBox>
#include <algorithm>

class TSpinEdit : public QSpinBox {
public:
    explicit TSpinEdit(int minValue, int maxValue, int step, QWidget* parent = nullptr)
        : QSpinBox(parent), min_(minValue), max_(maxValue) {
        setRange(-9999999, 9999999);
        setSingleStep(step);
        setKeyboardTracking(false);
        setValue(minValue);
    }

    int MinValue() const { return min_; }
    int MaxValue() const { return max_; }
    bool InRange(int v) const { return min_ <= v && v <= max_; }

    // Shows a value without reporting it as a change.
    void SetValueQuietly(int v) {
        const bool blocked = blockSignals(true);
        setValue(v);
        blockSignals(blocked);
    }

    void stepBy(int steps) override {
        const long long next = static_cast<long long>(value()) + static_cast<long long>(steps) * singleStep();
        setValue(static_cast<int>(std::clamp<long long>(next, min_, max_)));
        selectAll();
    }

protected:
    StepEnabled stepEnabled() const override {
        StepEnabled e = StepNone;
        if (value() < max_) e |= StepUpEnabled;
        if (value() > min_) e |= StepDownEnabled;
        return e;
    }

private:
    int min_, max_;
};
