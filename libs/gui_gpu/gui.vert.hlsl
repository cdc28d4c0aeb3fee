// The developer GUI's vertices: pixel positions to clip space, colour and
// texture coordinates passed on.
cbuffer Projection : register(b0, space1)
{
    float2 scale;
    float2 translate;
};

struct Input
{
    float2 pos : TEXCOORD0;
    float2 uv : TEXCOORD1;
    float4 color : TEXCOORD2;
};

struct Output
{
    float4 color : TEXCOORD0;
    float2 uv : TEXCOORD1;
    float4 position : SV_Position;
};

Output main(Input input)
{
    Output output;
    output.color = input.color;
    output.uv = input.uv;
    output.position = float4(input.pos * scale + translate, 0.0, 1.0);
    return output;
}
