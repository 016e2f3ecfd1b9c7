#version 150 core

in vec4 vColor;
in vec2 vTexCoord;

uniform sampler2D tex;

out vec4 fragColor;

void main()
{
    // The texture is premultiplied: the vertex colour tints it and its alpha fades it.
    fragColor = texture(tex, vTexCoord) * vColor;
}
