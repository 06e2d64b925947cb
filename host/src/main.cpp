// The process entry of Halvex Presenter.

#include "app/app.h"

namespace {

int host_main(int argc, char** argv) { return halvex::app::run(argc, argv); }

}  // namespace

int main(int argc, char** argv) { return host_main(argc, argv); }
