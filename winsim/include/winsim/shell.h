#pragma once
// Shell folders, paths, folder creation and deletion, and shell links.
#include "winsim/com.h"
