// The sample game: a program that does nothing but say what it is. It exists for the game
// definition it carries (sample_game.gdf.xml, see sample_game.rc), which the Game Explorer
// reads when the game is registered.

#include <cstdio>

int main() {
    std::puts("Lanternfall, the sample game of the game registration helpers.");
    return 0;
}
