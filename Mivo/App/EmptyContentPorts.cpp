#include "App/EmptyContentPorts.hpp"
