// One directional light. Pixel shaders take their textures from space 2 and
// their blocks from space 3.
#include "common/common.hlsl"

cbuffer LightBuffer : register(b0, space3)
{
    float4 uDiffuseColor;
    float3 uLightDirection;
    float4 uLightColor;
};

Texture2D uDiffuseTexture : register(t0, space2);
SamplerState samplerState : register(s0, space2);

float4 main(model_pixel input) : SV_Target
{
    float light = saturate(dot(normalize(input.normal), -uLightDirection));
    return uDiffuseTexture.Sample(samplerState, input.uv) * uLightColor * light;
}
