#include "gui/Application.h"
#include "ui/TForm1.h"

#ifndef FOLIVOX_FLAVOUR
#error "FOLIVOX_FLAVOUR names the deliverable's flavour"
#endif

// The harness reads no argument: the Qt application is built without them.
int main() {
    constexpr gui::Flavour flavour = gui::Flavour::FOLIVOX_FLAVOUR;
    gui::Application application(flavour);
    TForm1 Form1(flavour, application.exceptionReport());
    return application.run(Form1);
}
