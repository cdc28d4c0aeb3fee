#include "common/model_vertex.hlsl"
