#version 150 core

in vec4 vColor;
in vec2 vTexCoord;

uniform sampler2DRect tex;
uniform float brightness;

out vec4 fragColor;

void main()
{
    vec4 texel = texture(tex, vTexCoord);
    // An offset: 0, the factory value, leaves the picture as it is.
    fragColor = vec4(clamp(texel.rgb + vec3(brightness), 0.0, 1.0), texel.a) * vColor;
}
