// An optional second texture coordinate that scrolls a wind texture.
#ifndef WIND_HLSL
#define WIND_HLSL

struct wind_in
{
    float2 wind_uv : TEXCOORD4;
};

#endif
