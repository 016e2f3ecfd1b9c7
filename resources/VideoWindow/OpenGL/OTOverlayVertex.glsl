#version 150 core

in vec3 aPos;
in vec4 aColor;
in vec2 aTexCoord;

uniform mat4 modelMat;
uniform mat4 projMat;

out vec4 vColor;
out vec2 vTexCoord;

void main()
{
    gl_Position = projMat * modelMat * vec4(aPos, 1.0);
    vColor = aColor;
    vTexCoord = aTexCoord;
}
