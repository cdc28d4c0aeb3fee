#include "common/vertex.hlsl"
