#include "app/purge.h"
#include "app/startup.h"

int main(int argc, char** argv) {
  quorin::prepare_process();
  return quorin::purge_main(argc, argv);
}
