struct line_pixel
{
    float4 pos : SV_Position;
    float4 color : TEXCOORD0;
};

float4 main(line_pixel input) : SV_Target
{
    return input.color;
}
