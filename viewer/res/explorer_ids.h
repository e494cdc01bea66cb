// Resource numbers of the file explorer, transfer progress and device tools. Controls and strings of this area take
// numbers from 2200 to 2399 so the areas never collide; numbers the program stores or documents
// keep their own values.
#pragma once
