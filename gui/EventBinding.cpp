/*
 * Walks the widgets below a root, collects a binding for each event property it finds, then
 * connects the bindings to the widgets' signals. When a signal fires, its wrapped handler runs
 * with the widget as sender, and an exception goes to the report. The report is held by reference,
 * so it must outlive the connections made here.
 */
#include "gui/EventBinding.h"

#include "gui/edit/EditField.h"

#include <QAbstractButton>
#include <QVariant>
#include <QWidget>

#include <stdexcept>
#include <string>
#include <vector>

namespace gui {

namespace {

// The widget's class is checked against `exit` before an entry is made; the static casts at
// connection time rely on that.
struct Binding {
    QWidget* widget;
    bool exit; // false: click
    Handler handler;
};

std::string describe(const QWidget& widget) {
    return std::string(widget.metaObject()->className()) + " \"" +
           widget.objectName().toStdString() + "\"";
}

// Whatever the handler throws ends here: nothing may unwind through Qt.
auto guarded(Handler handler, QWidget* sender, ExceptionReport& report) {
    return [handler = std::move(handler), sender, &report]() {
        try {
            handler(sender);
        } catch (...) {
            report.reportCurrent();
        }
    };
}

} // namespace

void bindEvents(QWidget& root, const HandlerLookup& lookup, ExceptionReport& report) {
    // Every name is resolved before anything is connected, so a fault in the
    // layout leaves no half-bound window behind.
    std::vector<Binding> bindings;
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        for (const bool exit : {false, true}) {
            const char* property = exit ? "onExit" : "onClick";
            // An unset property yields an invalid QVariant and is skipped; one set to an empty
            // string is valid and still needs a handler.
            const QVariant value = widget->property(property);
            if (!value.isValid())
                continue;
            const QByteArray name = value.toString().toUtf8();
            if (exit ? !qobject_cast<EditField*>(widget) : !qobject_cast<QAbstractButton*>(widget))
                throw std::logic_error(
                    std::string(property) + " on " + describe(*widget) +
                    (exit ? ", which is no edit field" : ", which is no button"));
            Handler handler = lookup(name);
            if (!handler)
                throw std::logic_error("no handler \"" + name.toStdString() + "\" for " + property +
                                       " of " + describe(*widget));
            bindings.push_back({widget, exit, std::move(handler)});
        }
    }
    for (Binding& b : bindings) {
        if (b.exit) {
            auto* field = static_cast<EditField*>(b.widget);
            // The field is also the connection's context object, so the connection ends with it
            // and the captured sender pointer cannot be called with afterwards.
            QObject::connect(field, &EditField::exited, field,
                             guarded(std::move(b.handler), field, report));
        } else {
            auto* button = static_cast<QAbstractButton*>(b.widget);
            QObject::connect(button, &QAbstractButton::clicked, button,
                             guarded(std::move(b.handler), button, report));
        }
    }
}

} // namespace gui
