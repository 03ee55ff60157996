#pragma once

#include "gui/ExceptionReport.h"

#include <QByteArray>

#include <functional>

class QObject;
class QWidget;

namespace gui {

using Handler = std::function<void(QObject* sender)>;
// Gives the handler of a name, or an empty Handler when there is none.
using HandlerLookup = std::function<Handler(const QByteArray& name)>;

// Binds each event that the layout names in a dynamic property of a widget
// below `root` ("onClick" on buttons, "onExit" on edit fields) to the handler
// of that name. Each handler runs inside one try; whatever escapes goes to
// the report. A name without a handler is a fault of the program and throws
// std::logic_error here.
void bindEvents(QWidget& root, const HandlerLookup& lookup, ExceptionReport& report);

} // namespace gui
