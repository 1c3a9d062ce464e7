// make_gdf_binary GDF_XML OUTPUT: writes a PE file that carries GDF_XML as its resource
// __GDF_XML of the type DATA (the Linux build's sample game where no cross compiler is there).

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "gdf_binary_writer.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "Usage: make_gdf_binary GDF_XML OUTPUT\n";
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        std::cerr << argv[1] << ": cannot be read\n";
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << PeWithNamedResource(u"DATA", u"__GDF_XML", xml);
    out.close();
    if (!out) {
        std::cerr << argv[2] << ": cannot be written\n";
        return 1;
    }
    return 0;
}
