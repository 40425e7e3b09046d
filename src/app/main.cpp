/*
 * Hands over to runProgram, whose result becomes the exit code.
 */
#include "app/program.h"

int main(int argc, char** argv)
{
    return qilan::runProgram(argc, argv);
}
