#include "VoiceFakes.hpp"
