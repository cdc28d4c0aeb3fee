// What the sprite-like vertex shaders hand to their pixel shaders.
#ifndef PIXEL_HLSL
#define PIXEL_HLSL

struct pixel
{
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;
    float4 color : TEXCOORD1;
};

#endif
