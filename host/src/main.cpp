// The process entry of Halvex Presenter.

#include "platform/gtk/app.h"

namespace {

int host_main(int argc, char** argv) { return halvex::gtk::run(argc, argv); }

}  // namespace

int main(int argc, char** argv) { return host_main(argc, argv); }
