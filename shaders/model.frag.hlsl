#include "common/common.hlsl"

Texture2D diffuse : register(t0, space2);
SamplerState smp : register(s0, space2);

float4 main(model_pixel input) : SV_Target
{
    return float4(diffuse.Sample(smp, input.uv).rgb * input.gouraud, 1);
}
