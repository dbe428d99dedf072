// corwin-unseal: prints every line of a sealed record file unsealed, one per
// line, as the receiving side reads it.
//
//   corwin-unseal FILE

#include <iostream>

#include "runtime/text_file.h"
#include "runtime/vb_error.h"
#include "toolbox/core/cipher.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: corwin-unseal FILE\n";
        return 2;
    }
    try {
        // Sealed lines are single bytes per character, whatever they look like.
        for (const std::string& line :
             corwin::readTextLines(argv[1], corwin::FileEncoding::Windows1252))
            std::cout << corwin::toolbox::DesEncripta(line) << "\n";
    } catch (const corwin::VbError& e) {
        std::cerr << "Error " << e.number() << ": " << e.description() << "\n";
        return 1;
    }
    return 0;
}
