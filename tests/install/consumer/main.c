/* A C program over the handle functions: the public header must stay valid C. */
#include <Korvath.h>
#include <stdio.h>
int main(void) {
    void* reader = QTX_CreateInstance();
    int rc = QTX_DecodeFile(reader, "", "");
    printf("%s|%s\n", QTX_GetVersion(), QTX_GetErrorString(rc));
    QTX_DestroyInstance(reader);
    return rc < 0 ? 0 : 1;
}
