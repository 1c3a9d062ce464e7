// A program that holds one of winsim's layers whole, every object of its library, and links
// only the libraries of the layers below it: it links only while that layer calls nothing
// above it. It is built by its test and never run.

#ifdef LAYER_STARTS_THE_PROGRAM
// The entry layer brings main, which calls the program's wide entry point.
int wmain(int, wchar_t**) {
    return 0;
}
#else
int main() {
    return 0;
}
#endif
