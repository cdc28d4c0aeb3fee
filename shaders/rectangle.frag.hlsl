// A flat colour; the colour comes at location 1, after the unused uv.
#include "common/pixel.hlsl"

float4 main(pixel input) : SV_Target
{
    return input.color;
}
