// Ordered dither, then five bits per channel.
#include "common/pixel.hlsl"

Texture2D diffuseTexture : register(t0, space2);
SamplerState smp : register(s0, space2);

static const float DITHER[4] = {0, 0.5, 0.75, 0.25};

float4 main(pixel input) : SV_Target
{
    uint2 p = uint2(input.pos.xy);
    float dither = DITHER[(p.y & 1) * 2 + (p.x & 1)];
    float4 c = saturate(diffuseTexture.Sample(smp, input.uv) + dither / 32);
    return round(c * 31) / 31;
}
