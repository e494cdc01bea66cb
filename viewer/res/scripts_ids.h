// Resource numbers of the scripts and scenarios. Controls and strings of this area take
// numbers from 2400 to 2599 so the areas never collide; numbers the program stores or documents
// keep their own values.
#pragma once
