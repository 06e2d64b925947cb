#include "download/ca_bundle.h"

#ifndef HALVEX_CA_BUNDLE_FILE
#error "HALVEX_CA_BUNDLE_FILE must name the PEM bundle to embed"
#endif

// The bundle is pulled in by the assembler, so it costs nothing at start-up and nothing at build
// time beyond one copy.
asm(".pushsection .rodata.halvex_ca_bundle, \"a\"\n"
    ".balign 16\n"
    ".globl halvex_ca_bundle_begin\n"
    ".hidden halvex_ca_bundle_begin\n"
    "halvex_ca_bundle_begin:\n"
    ".incbin \"" HALVEX_CA_BUNDLE_FILE
    "\"\n"
    ".globl halvex_ca_bundle_end\n"
    ".hidden halvex_ca_bundle_end\n"
    "halvex_ca_bundle_end:\n"
    ".byte 0\n"
    ".popsection\n");

extern "C" const char halvex_ca_bundle_begin[];
extern "C" const char halvex_ca_bundle_end[];

namespace halvex::download {

std::string_view embedded_ca_bundle() {
  return {halvex_ca_bundle_begin,
          static_cast<std::size_t>(halvex_ca_bundle_end - halvex_ca_bundle_begin)};
}

}  // namespace halvex::download
