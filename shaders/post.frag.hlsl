#include "common/pixel.hlsl"

Texture2D diffuse : register(t0, space2);
SamplerState smp : register(s0, space2);

float4 main(pixel input) : SV_Target
{
    return diffuse.Sample(smp, input.uv);
}
