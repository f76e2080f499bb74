// The two game-state blocks: the live one and the save-point copy. Zero at start-up.
#include "runtime/GameState.h"

GameState gGameState{};
GameState gSavePoint{};
